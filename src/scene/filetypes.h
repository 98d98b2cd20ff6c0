// Poser files by their names: the nine plain extensions (.cr2 .pp2 .pz3 .cm2 .fc2 .hr2
// .hd2 .lt2 .pz2) and their gzip-compressed forms, whose last character is "z" (.crz
// .ppz .pzz .cmz .fcz .hrz .hdz .ltz .p2z). Case never matters. Null gives false.
#pragma once

// True for any of the eighteen extensions.
bool isposername(const char* name);

// True for the nine compressed forms: a file written under such a name is gzip.
bool iscompressedname(const char* name);

// True for pose files (.pz2, .fc2 and their forms .p2z, .fcz), which name no geometry.
bool isposename(const char* name);
