// The GIF pictures of the folder index page, one per kind of entry.
#pragma once

#include <QByteArray>

namespace HTTPServerModule {

enum class FolderIcon {
  Parent,
  Folder,
  Text,
  WebPage,
  XML,
  Image,
  Video,
  Font,
  Archive,
  Wave,
  Audio,
  PDF
};

// The GIF89a bytes (20 by 22 pixels) of the picture; they stay valid for the whole run.
QByteArray folderIconGif(FolderIcon icon);

}  // namespace HTTPServerModule
