// The picture shown on the index page.
#pragma once

#include <QByteArray>

// The logo as the bytes of a GIF image of 256 by 256 pixels.
QByteArray indexLogoGif();
