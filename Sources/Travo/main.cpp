// The Zentrope desktop application. Its windows, tray icon and controller are built on the engine;
// until they land, this entry point only answers --version and points at the command line.

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Zentrope");
    QCoreApplication::setApplicationVersion(ZENTROPE_VERSION);
    QTextStream out(stdout);
    if (app.arguments().contains("--version")) {
        out << "zentrope " << ZENTROPE_VERSION << "\n";
        return 0;
    }
    out << "The Zentrope desktop windows are not built yet; use zentrope-cli (see zentrope-cli --help).\n";
    return 0;
}
