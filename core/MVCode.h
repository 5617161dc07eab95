// The City protocol core: letters and envelopes, the Mayor with folders, groups and document lists,
// routing, the King's page interpreter, the documents and their table. Standard C++ only.
#pragma once

#include "BasicCity.h"
#include "DocumentTable.h"
#include "Documents.h"
#include "MVLetter.h"
#include "Mayor.h"
#include "Modes.h"
#include "PageInterpreter.h"
#include "Seams.h"
