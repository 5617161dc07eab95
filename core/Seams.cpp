#include "Seams.h"

CityWindow* City = nullptr;

void RedrawCity(CityWindow* window)
{
    if (window)
        window->UpDateStringGrid1();
}

void ShowCityMessage(CityWindow* window, const char* text, const char* caption)
{
    if (window)
        window->ShowMessage(text, caption);
}
