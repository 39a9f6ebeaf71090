#pragma once
// The tip of the day: a small window shown at start, not modal, with "Show tips at startup".
class QWidget;
void ShowTipOfDay(QWidget* parent);
