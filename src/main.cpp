#include "Model/CommandLine.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    const QStringList names = profileNamesFromArguments(arguments);
    if (names.isEmpty()) {
        std::fprintf(stderr, "tidewell: the windowed application is not built yet\n");
        return 2;
    }
    // A command-line run needs no display: it runs on the main thread of a
    // QCoreApplication, whose event loop the run turns while it waits.
    QCoreApplication application(argc, argv);
    return runProfilesFromCommandLine(names);
}
