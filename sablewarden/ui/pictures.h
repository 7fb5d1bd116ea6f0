// The small pictures of the password windows, drawn at run time.
#pragma once

#include <QPixmap>

namespace sablewarden::ui {

QPixmap LockPicture(int size);      // a padlock
QPixmap OpenLockPicture(int size);  // a padlock with its shackle open
QPixmap GripPicture(int size);      // a four-way move grip
QPixmap WarningPicture(int size);   // a warning triangle
QPixmap QualityPicture(int size);   // a key
// The pictures of the password tree's rows by image number (EntryTypeList::ImageIndex):
// a folder for a category, a key for a password, a keypad for a PIN, a sheet for a note,
// a tag for any other type.
QPixmap PasswordRowPicture(int imageIndex, int size);

}  // namespace sablewarden::ui
