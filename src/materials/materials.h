// Materials: the "check &materials" report (command 277) compares each prop's and
// character's material entries with the "usemtl" names its geometries use, and
// reports missing geometries.
#pragma once

struct app;

void checkmaterials(app& a);
