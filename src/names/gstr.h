// Poser's internal names: a file may name a body part, camera, prop, light, texture or
// parameter as GetStringRes(group,index), a reference into Poser's own string table.
// getstringres turns such a text into the English name from a constant table compiled
// into the program. Pure function, no state, no allocation.
#pragma once

// The constant name that the internal name s spells (the whole of s must be
// "GetStringRes(g,i)"), or null when s is not one or the table has no such entry.
// The result lives for the whole run; s is not changed.
const char* getstringres(const char* s);
