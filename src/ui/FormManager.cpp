/*
 * Connects a QWidget to its stored form values. RestoreFormGeometry takes the form's current
 * geometry as the designed one, lets the value-based overload combine it with the stored values
 * and the screen size, and applies the result. SaveFormGeometry collects the state and geometry
 * and stores them under the form's object name.
 */
#include "ui/FormManager.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "core/RegistryStores.h"

void RestoreFormGeometry(QWidget* form, bool fixedSize) {
  TFormGeometry designed;
  designed.left = form->x();
  designed.top = form->y();
  designed.width = form->width();
  designed.height = form->height();
  const QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
  // With no screen at all, 1024×768 is assumed.
  const QSize screenSize = screen ? screen->availableGeometry().size() : QSize(1024, 768);
  const TFormGeometry g = RestoreFormGeometry(designed, LoadFormValues(form->objectName()), fixedSize, screenSize);
  if (g.designedPosition) form->move(g.left, g.top);
  // A fixed-size form keeps its designed size, and only its position and state are restored.
  if (!fixedSize) form->resize(g.width, g.height);
  if (g.state == fwsMaximized) form->setWindowState(form->windowState() | Qt::WindowMaximized);
}

void SaveFormGeometry(QWidget* form) {
  TFormSaveInput in;
  in.state = form->isMaximized() ? fwsMaximized : form->isMinimized() ? fwsMinimized : fwsNormal;
  in.current = QRect(form->pos(), form->size());
  // When maximized or minimized, normalGeometry gives the restored rectangle, so the size to
  // return to is saved and not the maximized one.
  in.normal = in.state == fwsNormal ? in.current : form->normalGeometry();
  SaveFormValues(form->objectName(), FormValuesToSave(in));
}
