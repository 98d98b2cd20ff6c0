// The file editing commands: write the text in memory to a Poser file (273), extract a
// prop's embedded mesh to an OBJ file (274), point the selected item at another
// geometry (275), copy the model's files into a second Poser tree (279), and make
// texture paths relative (280). They change only line-table entries and a few fields
// of the selected item; a new read discards their edits.
#pragma once

struct app;

void writefile(app& a);
void extractgeometry(app& a);
void changepointer(app& a);
void copytree(app& a);
void relativetextures(app& a);
