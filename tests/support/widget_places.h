// Checks of where a window's parts stand, by object name.
#pragma once

#include <gtest/gtest.h>

#include <QRect>
#include <QWidget>
#include <initializer_list>

namespace testing_support {

struct WidgetPlace {
    const char* name;
    QRect geometry;  // in the parent's coordinates
};

// Every named part exists below window and stands at its place.
inline void expectPlaces(QWidget& window, std::initializer_list<WidgetPlace> places) {
    for (const WidgetPlace& p : places) {
        auto* w = window.findChild<QWidget*>(QLatin1String(p.name));
        ASSERT_NE(w, nullptr) << p.name;
        EXPECT_EQ(w->geometry(), p.geometry) << p.name;
    }
}

}  // namespace testing_support
