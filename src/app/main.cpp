// leafpress: the window program.
#include "app/form1.h"
#include "platform/application.h"
#include "resources/resources.h"

int main(int argc, char** argv) {
  lp::Application app(argc, argv);
  QApplication::setWindowIcon(lp::res::LoadIcon(QStringLiteral("MAINICON")));
  lp::Application::SetTitle(QString::fromUtf8(lp::kAppTitle));
  lp::TForm1 form;
  form.show();
  return app.exec();
}
