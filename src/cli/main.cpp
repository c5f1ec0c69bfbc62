#include "live_session.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    return runProgram(QCoreApplication::arguments().mid(1));
}
