// Helpers shared by the library's windows.
#pragma once

#include <QRect>
#include <QString>

void UiLog(const QString &source, const QString &text);
// Geometry of the screen the library's windows are placed on.
QRect UiScreenRect();
class QWidget;
// The outer geometry of a top-level window including its frame; also right
// after the window was shown, before the frame has been reported back.
QRect UiFrameGeometry(const QWidget *window);
// Lets pending window events be handled (the operator texts must be painted
// before the caller goes on).
void UiProcessEvents();
