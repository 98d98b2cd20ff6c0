#include "materials/materials.h"

#include "shell/app.h"

// Dispatched already; the report comes with the material reader.
void checkmaterials(app&) {}
