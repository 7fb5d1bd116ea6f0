// The small pictures of the password windows, drawn at run time.
#pragma once

#include <QPixmap>

namespace sablewarden::ui {

QPixmap LockPicture(int size);      // a padlock
QPixmap GripPicture(int size);      // a four-way move grip
QPixmap WarningPicture(int size);   // a warning triangle
QPixmap QualityPicture(int size);   // a key

}  // namespace sablewarden::ui
