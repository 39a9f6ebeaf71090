#pragma once
// Progress rows of the main window: one "Progress" toolbar per running job, docked in a new
// row at the bottom, with a context menu to terminate the job or change its priority.
class QMainWindow;

void InstallProgressViews(QMainWindow* window);
