// marvale-city: one City on a CAN bus, in the window "The Simulated City". No arguments are read.
#include <QApplication>

#include "Application.h"

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    return RunCity();
}
