// The display options' table: each option's command, key and flag (the menu's entries,
// which show each key, are in the shell's menu table).
#include "listing/view.h"

const optionentry optiontable[12] = {
    {CMD_SHOWONIK, 'K', true, &options::showonik},
    {CMD_SHOWALLIK, 'I', true, &options::showallik},
    {CMD_SHOWMAG, 'M', true, &options::showmag},
    {CMD_SHOWCAM, 'C', true, &options::showcam},
    {CMD_SHOWCHAR, 'F', true, &options::showchar},
    {CMD_FULLGEOM, 'G', false, &options::fullgeom},
    {CMD_SHOWALTGEOM, 'A', true, &options::showaltgeom},
    {CMD_SHOWALLJOINTS, 'J', true, &options::showalljoints},
    {CMD_TREEFULL, 'T', true, &options::treefull},
    {CMD_SHOWIKS, 'H', true, &options::showiks},
    {CMD_SHOWMAT, 'L', true, &options::showmat},
    {CMD_SHOWIDF, 'N', false, &options::showidf},
};

const optionentry* optionbyid(int id) {
    for (const optionentry& e : optiontable)
        if (e.id == id) return &e;
    return nullptr;
}

const optionentry* optionbykey(char key) {
    for (const optionentry& e : optiontable)
        if (e.key == key) return &e;
    return nullptr;
}
