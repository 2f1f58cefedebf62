// Reading and writing Vista data files: the text header ("V-data 2 "), one attribute list
// in text form, the delimiter "\n\f\n", then the binary data blocks of the images, graphs
// and bundles in the list, in the order they appear. The caller opens and closes the
// stream. Failures are warnings on standard error and a false, 0 or null result.
#ifndef FIL_VISTA_FILE_H
#define FIL_VISTA_FILE_H

#include "toolbox/fileio/vista/FIL_Vista_Graph.h"
#include "toolbox/fileio/vista/FIL_Vista_Image.h"

#include <cstdio>

/// Says whether an object's data is to be read; `repn` is the code of its type name, or
/// VUnknownRepn. A refused object stays in the list as a bundle without data.
typedef VBoolean (*VReadFileFilterProc)(VBundle bundle, VRepnCode repn);

/// Writes `list` as a Vista file. The objects stay the caller's and are left as they were,
/// also after a failure (the stream then holds a partial file). Data beyond the format's
/// 2 GiB limit is refused.
VBoolean VWriteFile(FILE* file, VAttrList list);
/// Writes the objects as attributes named by the kind's type name, in front of `list`
/// (which may be null); the caller's list is left as it was.
VBoolean VWriteObjects(FILE* file, VRepnCode repn, VAttrList list, int count, VPointer objects[]);
VBoolean VWriteImages(FILE* file, VAttrList list, int count, VImage images[]);
VBoolean VWriteGraphs(FILE* file, VAttrList list, int count, VGraph graphs[]);

/// Reads a Vista file; a new list that owns every object in it, or null. Input from
/// outside is checked: lengths and sizes are compared with the data before anything is
/// allocated, and lists may nest at most kVistaMaxNesting deep.
VAttrList VReadFile(FILE* file, VReadFileFilterProc filter);
constexpr int kVistaMaxNesting = 256;

/// Reads a file and takes out its top-level objects of kind `repn` into a new VMalloc'd
/// array (`*objects`, the caller's, as are the objects); the rest of the list goes to
/// `*attributes`. Returns the count; 0 with a warning when there are none.
int VReadObjects(FILE* file, VRepnCode repn, VAttrList* attributes, VPointer** objects);
int VReadImages(FILE* file, VAttrList* attributes, VImage** images);
int VReadGraphs(FILE* file, VAttrList* attributes, VGraph** graphs);

/// Null or "-" is the standard stream; otherwise fopen. Failure: VError when `fatal`,
/// else a warning and null.
FILE* VOpenInputFile(VStringConst filename, VBoolean fatal);
FILE* VOpenOutputFile(VStringConst filename, VBoolean fatal);

#endif
