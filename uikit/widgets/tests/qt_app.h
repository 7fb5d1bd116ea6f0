#pragma once
// One QApplication for the whole test process (made before the first test).
#include <QApplication>
