/*
 * Forwards redraws and messages to the observer, dropping them when none is attached.
 */
#include "Seams.h"

void RedrawCity(CityObserver* observer)
{
    if (observer)
        observer->UpDateStringGrid1();
}

void ShowCityMessage(CityObserver* observer, const char* text, const char* caption)
{
    if (observer)
        observer->ShowMessage(text, caption);
}
