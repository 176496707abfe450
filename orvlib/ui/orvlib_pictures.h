// Pictures drawn by the library itself.
#pragma once

#include <QIcon>
#include <QPixmap>

// The message window's pictures, 48 x 64: 0 error, 1 information, 2 question.
QPixmap OrvMsgPicture(int index);

enum class TButtonPicture { Ok, Cancel };
QIcon OrvButtonIcon(TButtonPicture picture);
