// The yardstick for start-up and memory figures: the smallest Qt WebEngine window, showing a
// static page of about the same size as the application's first page.
#include <QApplication>
#include <QWebEngineView>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWebEngineView view;
  view.resize(1120, 680);
  view.setHtml(
      "<!doctype html><html><head><meta charset='utf-8'><title>Static</title></head>"
      "<body style='font-family:sans-serif;background:#f7f5f0'><h1>Quillory</h1>"
      "<p>Your workspace is being prepared.</p></body></html>");
  view.show();
  return QApplication::exec();
}
