/*
 * Builds the Qt application with its version string and runs the program on the arguments after
 * argv[0].
 */
#include "live_session.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(OHMTRAIL_VERSION));
    return runProgram(QCoreApplication::arguments().mid(1));
}
