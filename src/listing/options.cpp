// The display options' table: each option's command, key and menu text.
#include "listing/view.h"

const optionentry optiontable[12] = {
    {CMD_SHOWONIK, 'K', true, &options::showonik, "showing I&K goals whose IKchains are set on"},
    {CMD_SHOWALLIK, 'I', true, &options::showallik, "showing all I&K goals"},
    {CMD_SHOWMAG, 'M', true, &options::showmag, "showing &magnets and waves"},
    {CMD_SHOWCAM, 'C', true, &options::showcam, "showing &cameras and lights"},
    {CMD_SHOWCHAR, 'F', true, &options::showchar, "showing c&haracters only"},
    {CMD_FULLGEOM, 'G', false, &options::fullgeom,
     "showing &geometry filenames with full pathnames"},
    {CMD_SHOWALTGEOM, 'A', true, &options::showaltgeom, "showing &alternate geometry refs"},
    {CMD_SHOWALLJOINTS, 'J', true, &options::showalljoints, "showing all &joints"},
    {CMD_TREEFULL, 'T', true, &options::treefull, "showing &trees of joints in full"},
    {CMD_SHOWIKS, 'H', true, &options::showiks, "showing IKchain entries in t&he figures"},
    {CMD_SHOWMAT, 'L', true, &options::showmat, "showing materia&ls"},
    {CMD_SHOWIDF, 'N', false, &options::showidf, "showing Poser internal names or normal &names"},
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
