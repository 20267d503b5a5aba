#pragma once

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>

namespace tavelo::test {

// Qt's model tester on a list model of the console for as long as the model lives: every
// change from now on (rows in, out, moved, reset, data) is checked for what views rely on,
// and a fault fails the running test.
inline void checkModel(QAbstractItemModel* model)
{
    new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::QtTest, model);
}

} // namespace tavelo::test
