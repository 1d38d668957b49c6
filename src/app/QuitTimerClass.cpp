#include "app/QuitTimerClass.h"

#include "app/App.h"
#include "platform/framework/widgets/Application.h"

void QuitTimerClass::Event_Action() {
  // The flag comes first: the main window's close request, raised by the quit, reads it.
  if (App* app = App::instance()) app->isAlreadyQuitting = true;
  framework::quitApplication();
}
