#include "CityWindow.h"

CityWindow* City = nullptr;

void RedrawCity()
{
    if (City)
        City->UpDateStringGrid1();
}

void ShowCityMessage(const char* text, const char* caption)
{
    if (City)
        City->ShowMessage(text, caption);
}
