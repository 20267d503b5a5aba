#pragma once

#include "admin/screens/orders/admin_home_screen.h"
#include "model_check.h"
#include "test_env.h"

#include <QSignalSpy>
#include <QtGlobal>
#include <memory>

namespace tavelo::test {

// An orders page whose first list has arrived (a warning, not a failure, when none comes: the
// test's own checks then say what is missing). Its ticket model is under Qt's model tester.
inline std::unique_ptr<AdminHomeScreenState> shownHomePage()
{
    auto page = std::make_unique<AdminHomeScreenState>(context());
    checkModel(page->orders());
    QSignalSpy shown(page.get(), &AdminHomeScreenState::ordersShown);
    if (!shown.wait(10000))
        qWarning("the feed delivered no list");
    return page;
}

} // namespace tavelo::test
