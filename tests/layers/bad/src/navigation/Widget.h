#pragma once
// Fixture: a navigation header that includes a widget.
#include <QWidget>
