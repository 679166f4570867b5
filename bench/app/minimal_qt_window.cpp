// The yardstick for the program's start-up and memory: the smallest Qt
// Widgets program that opens one window, linked with Qt Widgets alone.
//
//   minimal_qt_window            an empty window of the terms window's size
//   minimal_qt_window --hello    the same window holding one line of text,
//                                Qt's own first example (a "Hello world!"
//                                push button), which pays for the fonts
//   --memory                     prints the resident size in kB at the end
//                                (and where it is, to standard error, when
//                                PARLOVA_MEMORY_BREAKDOWN is set)
//
// Each ends after its first paint.

#include "support/proc_status.h"
#include "support/quit_after_paint.h"

#include <QApplication>
#include <QPushButton>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char **argv)
{
    bool hello = false;
    bool memory = false;
    for (int i = 1; i < argc; ++i) {
        hello = hello || std::strcmp(argv[i], "--hello") == 0;
        memory = memory || std::strcmp(argv[i], "--memory") == 0;
    }
    QApplication app(argc, argv);
    std::unique_ptr<QWidget> window;
    if (hello)
        window = std::make_unique<QPushButton>(QStringLiteral("Hello world!"));
    else
        window = std::make_unique<QWidget>();
    window->resize(382, 412);
    window->installEventFilter(new QuitAfterPaint(window.get()));
    window->show();
    const int rc = QApplication::exec();
    if (memory) {
        std::printf("%lld\n", static_cast<long long>(procStatusField("VmRSS")));
        std::fflush(stdout);
        if (qEnvironmentVariableIsSet("PARLOVA_MEMORY_BREAKDOWN"))
            printMemoryBreakdown();
    }
    return rc;
}
