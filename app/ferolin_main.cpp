// The window's program: the options, the application object, the main window,
// the message loop. An exception that escapes is shown in a message box.
//
// --help and --version are answered before the window system is reached, so
// they work without a display (a terminal over ssh, a packaging tool).
#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <exception>

#include "ferolin_version.h"
#include "ui/main_window.h"

namespace {

const char kDescription[] =
    "Finds every magic square of order 5 (the numbers 1 to 25 in a 5x5 grid whose rows,\n"
    "columns and both main diagonals add up to 65), one center value at a time, in a\n"
    "small window. ferolin-cli runs the same search without a window. See man ferolin.";

struct Options {
  QCommandLineParser parser;
  QCommandLineOption help;
  QCommandLineOption version;
  Options() : help(parser.addHelpOption()), version(parser.addVersionOption()) {
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    // "-reverse" and "-stylesheet" are Qt's own options, not runs of -r, -e, -v...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  }
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  // Qt's own options are not known here; errors are looked at once the
  // application has taken them out.
  options.parser.parse(arguments);
  if (options.parser.isSet(options.version)) {
    std::fputs("ferolin " FEROLIN_VERSION "\n", stdout);
    return 0;
  }
  if (options.parser.isSet(options.help)) {
    const QCoreApplication core(argc, argv);  // the program's name for the usage line
    std::fputs(options.parser.helpText().toLocal8Bit().constData(), stdout);
    return 0;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Ferolin"));
  QApplication::setApplicationVersion(QStringLiteral(FEROLIN_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral("ferolin"));
  // Qt has taken its own options (-platform, -style...) out of the arguments by now.
  if (!options.parser.parse(QCoreApplication::arguments())) {
    std::fprintf(stderr, "ferolin: %s\nTry 'ferolin --help'.\n",
                 options.parser.errorText().toLocal8Bit().constData());
    return 2;
  }
  if (const QStringList extra = options.parser.positionalArguments(); !extra.isEmpty()) {
    std::fprintf(stderr, "ferolin: unexpected argument '%s'; the program takes no files\n",
                 extra.first().toLocal8Bit().constData());
    return 2;
  }
  if (options.parser.isSet(QStringLiteral("help-all"))) options.parser.process(app);  // exits

  try {
    ferolin::MainWindow form;
    form.show();
    return app.exec();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, QStringLiteral("Ferolin"), QString::fromLocal8Bit(e.what()));
  } catch (...) {
    QMessageBox::critical(nullptr, QStringLiteral("Ferolin"), QString());
  }
  return 1;
}
