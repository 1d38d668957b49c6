// Media type of a served file, chosen from its extension.
#pragma once

#include <QString>

namespace HTTPServerModule {

// Returns the media type for a file extension given without its "." (any case). Only the whole
// text is matched, nothing is trimmed; an unknown extension gives "application/octet-stream".
QString mimeTypeForExtension(const QString& extension);

}  // namespace HTTPServerModule
