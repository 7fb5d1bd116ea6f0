// Waiting for something the event loop brings about, in a gtest test.
#pragma once

#include <QElapsedTimer>
#include <QTest>

namespace testing_support {

// Lets the event loop run until done() holds or the time is up, and says which. The caller
// asserts the result: Qt's retry macros (QTRY_*) report a timeout to QTest only, so under
// gtest they end the test early and it counts as passed.
template <class Done>
bool waitUntil(Done done, int milliseconds = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds) return done();
        QTest::qWait(10);
    }
    return true;
}

}  // namespace testing_support
