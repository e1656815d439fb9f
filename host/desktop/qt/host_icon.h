// TavolinPC's icon, drawn rather than loaded, so the host needs no image plugin: a handheld
// with a lit screen and the link to the PC under it.
#pragma once

#include <QIcon>
#include <QImage>

// One square picture of the icon, `size` pixels across.
QImage DrawHostIcon(int size);
// The icon at the sizes trays and title bars ask for.
QIcon HostIcon();
