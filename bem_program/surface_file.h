// Reader of the surface files that describe one closed triangulated interface, text
// (vertex numbers 1-based) or binary (int32 counts, float32 vertices, int32 triangles
// 0-based, reading machine's byte order), and the "set name=value" parameter lookup.
// Vertices are taken as they are written: their unit and frame become the model's.
#pragma once

namespace tesdak {

/// Reads one surface. On success: 1, *nvert >= 1, *ntri >= 0, *vert = 3*nvert floats and
/// *tri = 3*ntri vertex numbers (0-based; null when ntri is 0), both new malloc blocks
/// owned by the caller; prints "%s contains %d vertices and %d triangles\n". On failure:
/// 0, a message on standard error, nothing handed over. Counts below 1 (vertices) or
/// below 0 (triangles), counts the file cannot hold and vertex numbers outside the
/// surface are refused with the reading message; a vertex coordinate that is not finite
/// (as a float) is refused with the line (text) or the vertex (binary) that holds it.
int dhkinp(const char* name, int* nvert, int* ntri, float** vert, int** tri);

/// 1 when a line of the file begins with "set <param>=": value (at most value_size - 1
/// bytes, zero-terminated) receives the rest of that line, its line end included.
/// 0 when no line matches or the file cannot be opened.
int get_tri_param(const char* name, const char* param, char* value, int value_size);

}  // namespace tesdak
