#pragma once

#include <QString>

namespace tavelo::test {

// Points QSettings at a fresh folder of the test's own and names the application as the
// console does. Call once per test process (from initTestCase).
void useScratchSettings();

// A scratch folder that is removed with the test's session.
QString scratchDir();

} // namespace tavelo::test
