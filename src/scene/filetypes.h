// Poser files by their names: the eleven plain extensions (.cr2 .pp2 .pz3 .cm2 .fc2 .hr2
// .hd2 .lt2 .pz2, and the material files .mt5 .mc6) and their gzip-compressed forms (.crz
// .ppz .pzz .cmz .fcz .hrz .hdz .ltz .p2z .mz5 .mcz). Case never matters. Null gives false.
#pragma once

// True for any of the twenty-two extensions.
bool isposername(const char* name);

// True for the eleven compressed forms: a file written under such a name is gzip.
bool iscompressedname(const char* name);

// True for pose files (.pz2 .fc2 .hd2) and material files (.mt5 .mc6), and their
// compressed forms: they apply to a figure or prop already loaded, and name no geometry.
bool isposename(const char* name);
