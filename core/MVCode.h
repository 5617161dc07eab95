// The City protocol core: letters and envelopes, the Mayor with folders, groups and document lists,
// routing, the King's page interpreter and the documents. Standard C++ only.
#pragma once

#include "BasicCity.h"
#include "CityWindow.h"
#include "Documents.h"
#include "KingsPages.h"
#include "MVLetter.h"
#include "Mayor.h"
