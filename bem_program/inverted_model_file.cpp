// Writing and reading the inverted A-matrix file. Loading checks every count and index
// against the file's remaining size and the program's limits before it allocates or
// stores anything that later steps index with.
#include "bem_program/inverted_model_file.h"

#include "bem_program/bem_matrix.h"
#include "bem_program/replaced_file.h"
#include "bem_program/tesdak_exit.h"
#include "bem_program/tesdak_state.h"
#include "bem_program/tesdak_storage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tesdak {

namespace {

// Stores the global model state as an untagged sequence of binary fields and reads it back in the
// same order. save_ama pushes everything through Writer and tests for failure once at the end,
// while load_ama hands a Reader to readModel, which stops at the first bad field. The mode decides
// whether the electrode part, the observation part or both are present, and how many rows the
// inverse has. Interfaces must come first, because their vertex and triangle totals bound the
// later electrode positions and the row length. Loading writes straight into the globals, so a
// failed load leaves them partly replaced.
int readingMode(int mode) { return mode == kModelElectric ? nel : mode == kModelMagnetic ? nobs : nel + nobs; }

// Writes with a full-count check; the first failure is remembered.
struct Writer {
    std::FILE* f;
    bool ok = true;
    void put(const void* data, size_t size, size_t count)
    {
        // Once a write has failed, later calls do nothing, so save_ama can run straight through
        // without testing each field. A zero count succeeds without touching data.
        if (ok && count > 0 && std::fwrite(data, size, count, f) != count) ok = false;
    }
    void putInt(int32_t x) { put(&x, sizeof x, 1); }
};

// Each failing method prints its own message, so callers just pass false upwards. The size is
// fixed when load_ama opens the file, and remaining() measures against it.
struct Reader {
    std::FILE* f;
    const char* name;
    long size;

    long remaining() const { return size - std::ftell(f); }
    bool get(void* data, size_t bytes, size_t count)
    {
        if (count == 0) return true;
        if (std::fread(data, bytes, count, f) == count) return true;
        std::printf("\nerror reading %s\n\n\a\a", name);
        return false;
    }
    bool getInt(int32_t* x) { return get(x, sizeof *x, 1); }
    // A count that must lie in lo..hi and whose elements (of the given size) must
    // still be in the file; a count beyond what is left is a truncated file.
    bool checkCount(int32_t count, int32_t lo, int32_t hi, double elementBytes, const char* what)
    {
        if (count < lo || count > hi) return invalid(what);
        // The product is formed in double so that a huge count cannot wrap around. A count of 1000
        // at 12 bytes needs 12000; with 9000 bytes left it is refused before the caller allocates
        // anything.
        if (static_cast<double>(count) * elementBytes > static_cast<double>(remaining())) {
            std::printf("\nerror reading %s\n\n\a\a", name);
            return false;
        }
        return true;
    }
    bool invalid(const char* what)
    {
        std::fprintf(stderr, "%s is not a valid inverted A matrix: %s\n\n\a\a", name, what);
        return false;
    }
    bool getName(char* text, const char* what)
    {
        if (!get(text, 1, kNameLength)) return false;
        // The field has a fixed length in the file, so a terminator must occur somewhere inside it
        // before the text can be used as a C string.
        if (!std::memchr(text, '\0', kNameLength)) return invalid(what);
        return true;
    }
};

constexpr int32_t kMaxCount = 0x7fffffff;

void* zeroed(size_t count, size_t size)
{
    // calloc may return null for a zero count, which would look like a failed allocation; asking
    // for at least one element avoids that. This happens when ngrad is 0.
    void* p = std::calloc(count > 0 ? count : 1, size);
    if (!p) error("cannot allocate memory in load_ama");
    return p;
}

float** zeroedMatrix(int rows, int columns)
{
    float** m = matrix(1, rows, 1, columns);
    if (!m) error("cannot allocate memory in load_ama");
    return m;
}

bool readInterface(Reader& in, interface_rec& g, int k)
{
    if (!in.getName(g.name, "an interface name is not terminated")) return false;
    // Twelve bytes are the three floats of one vertex. The limit of a third of kMaxCount keeps 3 *
    // nvert within int32; the triangle count below follows the same rule with three int32 indices.
    if (!in.getInt(&g.nvert) || !in.checkCount(g.nvert, 1, kMaxCount / 3, 12.0, "a vertex count is out of range"))
        return false;
    g.vert = static_cast<float*>(zeroed(3 * static_cast<size_t>(g.nvert), sizeof(float)));
    if (!in.get(g.vert, sizeof(float), 3 * static_cast<size_t>(g.nvert))) return false;
    if (!in.getInt(&g.ntri) || !in.checkCount(g.ntri, 1, kMaxCount / 3, 12.0, "a triangle count is out of range"))
        return false;
    g.tri = static_cast<int32_t*>(zeroed(3 * static_cast<size_t>(g.ntri), sizeof(int32_t)));
    if (!in.get(g.tri, sizeof(int32_t), 3 * static_cast<size_t>(g.ntri))) return false;
    // Vertex indices in triangles are 0-based, so nvert itself is already out of range.
    for (size_t i = 0; i < 3 * static_cast<size_t>(g.ntri); ++i)
        if (g.tri[i] < 0 || g.tri[i] >= g.nvert) return in.invalid("a triangle refers to a missing vertex");
    if (!in.get(&g.sigma_in, sizeof(float), 1) || !in.get(&g.sigma_out, sizeof(float), 1)) return false;
    // One row of ngeo entries per interface in each table; readModel has checked ngeo against
    // kMaxInterfaces before calling here.
    return in.get(geocon[k], sizeof(int32_t), static_cast<size_t>(ngeo)) &&
           in.get(deflat[k], sizeof(float), static_cast<size_t>(ngeo));
}

bool readElectricPart(Reader& in)
{
    if (!in.getName(elname, "the electrode file name is not terminated")) return false;
    // The upper limit is one below kMaxCount because nel + 1 records follow: electrodes count from
    // 1, but record 0 is stored too.
    if (!in.getInt(&nel) || !in.checkCount(nel, 0, kMaxCount - 1, sizeof(elec_rec), "the electrode count is negative"))
        return false;
    el = static_cast<elec_rec*>(zeroed(static_cast<size_t>(nel) + 1, sizeof(elec_rec)));
    if (!in.get(el, sizeof(elec_rec), static_cast<size_t>(nel) + 1)) return false;
    for (int i = 0; i <= nel; ++i)
        if (!std::memchr(el[i].label, '\0', sizeof el[i].label)) return in.invalid("an electrode label is not terminated");
    if (!in.getInt(&elec_vertex) || !in.getInt(&surfelec)) return false;
    if (elec_vertex != 0 && elec_vertex != 1) return in.invalid("the electrode kind is unknown");
    for (int i = 1; i <= nel; ++i) {
        // The meaning of tri depends on elec_vertex: a 1-based vertex number up to totpnt, or a
        // 0-based triangle number below totdhk. Both totals run over all interfaces and must be
        // complete by now. Record 0 is left out of this check.
        const bool inside = elec_vertex ? el[i].tri >= 1 && el[i].tri <= totpnt : el[i].tri >= 0 && el[i].tri < totdhk;
        if (!inside) return in.invalid("an electrode lies on a missing vertex or triangle");
    }
    return true;
}

bool readMagneticPart(Reader& in)
{
    if (!in.getName(gradname, "the gradiometer file name is not terminated") ||
        !in.getName(obsname, "the observation file name is not terminated"))
        return false;
    if (!in.getInt(&nobs) || !in.getInt(&ngrad)) return false;
    if (ngrad < 0 || ngrad > kMaxCount / 6) return in.invalid("the number of points per coil is out of range");
    // Each point takes 24 bytes, three floats for position and three for direction, so 10
    // observations of 4 points need 960 bytes. With ngrad 0 an observation is still charged 24
    // bytes, which keeps nobs bounded by the file size although no point data follow.
    if (!in.checkCount(nobs, 0, kMaxCount, 24.0 * (ngrad > 0 ? ngrad : 1), "the observation count is negative"))
        return false;
    obs = static_cast<obs_rec*>(zeroed(static_cast<size_t>(nobs), sizeof(obs_rec)));
    const size_t values = 3 * static_cast<size_t>(ngrad);
    for (int i = 0; i < nobs; ++i) {
        obs[i].pnt = static_cast<float*>(zeroed(values, sizeof(float)));
        obs[i].dir = static_cast<float*>(zeroed(values, sizeof(float)));
        if (!in.get(obs[i].pnt, sizeof(float), values) || !in.get(obs[i].dir, sizeof(float), values)) return false;
    }
    return true;
}

// The interface list of the isolated problem, as the BEM matrix fill builds it.
void rebuildIsolatedProblem()
{
    iso_ngeo = 1;
    iso_index[0] = iso_sur;
    // This copies the record but not its arrays: vert and tri are shared with geo[iso_sur] and
    // must not be freed through both.
    iso_geo[0] = geo[iso_sur];
    // Changed in the copy only, and before get_deflat receives it; the full model keeps its own
    // sigma_out.
    iso_geo[0].sigma_out = 0.0f;
    get_deflat(iso_geo, 1, iso_deflat);
}

bool readModel(Reader& in, int mode)
{
    int32_t version = 0, fileMode = 0;
    if (!in.getInt(&version)) return false;
    // Checked before anything else is interpreted, since the layout of all later fields depends on
    // it.
    if (version != kModelFileVersion) {
        std::fprintf(stderr, "%s is either not an inverted A matrix, or one of an old version.\n", in.name);
        std::fprintf(stderr, "Anyway, this program cannot use it\n");
        return false;
    }
    if (!in.getInt(&fileMode)) return false;
    if (fileMode != mode) {
        char needed[32], found[32];
        modename(needed, mode);
        modename(found, fileMode);
        std::fprintf(stderr, "You need %s inverted A matrix; %s is %s inverted A matrix\n\n\a\a", needed, in.name,
                     found);
        return false;
    }
    if (!in.getInt(&ngeo)) return false;
    if (ngeo < 1 || ngeo > kMaxInterfaces) return in.invalid("the number of interfaces is out of range");
    // The totals accumulate over the loop, so they have to restart at zero when a model is loaded
    // over an earlier one.
    totpnt = totdhk = 0;
    for (int k = 0; k < ngeo; ++k) {
        if (!readInterface(in, geo[k], k)) return false;
        if (static_cast<long>(totpnt) + geo[k].nvert > kMaxCount || static_cast<long>(totdhk) + geo[k].ntri > kMaxCount)
            return in.invalid("the vertex or triangle total is out of range");
        totpnt += geo[k].nvert;
        totdhk += geo[k].ntri;
    }
    std::printf("elec starts at %d\n", static_cast<int>(std::ftell(in.f)));
    if (mode != kModelMagnetic && !readElectricPart(in)) return false;
    if (mode != kModelElectric && !readMagneticPart(in)) return false;
    std::printf("bi starts at %d\n", static_cast<int>(std::ftell(in.f)));
    const int rows = readingMode(mode);
    if (rows > 0) {
        // A row holds totpnt floats, hence 4 * totpnt bytes. The separate limit on the element
        // count is tested before the matrix is allocated.
        if (!in.checkCount(rows, 0, kMaxCount, 4.0 * totpnt, "the row count is out of range")) return false;
        if (static_cast<double>(rows) * totpnt > kMaxMatrixElements) return in.invalid("the inverse is too large");
        bi = zeroedMatrix(rows, totpnt);
        for (int r = 1; r <= rows; ++r)
            if (!in.get(&bi[r][1], sizeof(float), static_cast<size_t>(totpnt))) return false;
    }
    if (!in.getInt(&iso_sur) || !in.getInt(&inner_only)) return false;
    // -1 means that there is no isolated problem, and save_ama then writes no matrix after these
    // two fields.
    if (iso_sur == -1) return true;
    if (iso_sur < 0 || iso_sur >= ngeo) return in.invalid("the isolated-source interface does not exist");
    // The size is not stored in the file but taken from the chosen interface. The matrix is
    // square, so 500 vertices need 4 * 500 * 500 = 1000000 bytes.
    iso_totpnt = geo[iso_sur].nvert;
    if (!in.checkCount(iso_totpnt, 1, kMaxCount, 4.0 * iso_totpnt, "the isolated problem is out of range"))
        return false;
    if (static_cast<double>(iso_totpnt) * iso_totpnt > kMaxMatrixElements)
        return in.invalid("the isolated problem is too large");
    iso_b = zeroedMatrix(iso_totpnt, iso_totpnt);
    for (int r = 1; r <= iso_totpnt; ++r)
        if (!in.get(&iso_b[r][1], sizeof(float), static_cast<size_t>(iso_totpnt))) return false;
    rebuildIsolatedProblem();
    return true;
}

}  // namespace

void modename(char* text, int mode)
{
    const char* name = mode == kModelElectric   ? "an electric"
                       : mode == kModelMagnetic ? "a magnetic"
                       : mode == kModelCombined ? "a combined electric/magnetic"
                                                : "an unknown type";
    std::strcpy(text, name);
}

// Writes the fields in exactly the order readModel expects. A field added, removed or resized here
// needs the same change there and a new kModelFileVersion, because nothing else in the file
// reveals the difference.
int save_ama(const char* name, int mode)
{
    replaced_file file;
    if (!open_replacement(name, &file)) {
        std::printf("\nerror opening %s\n\n\a\a", name);
        return 0;
    }
    Writer out{file.f};
    out.putInt(kModelFileVersion);
    out.putInt(mode);
    out.putInt(ngeo);
    for (int k = 0; k < ngeo; ++k) {
        const interface_rec& g = geo[k];
        out.put(g.name, 1, kNameLength);
        out.putInt(g.nvert);
        out.put(g.vert, sizeof(float), 3 * static_cast<size_t>(g.nvert));
        out.putInt(g.ntri);
        out.put(g.tri, sizeof(int32_t), 3 * static_cast<size_t>(g.ntri));
        out.put(&g.sigma_in, sizeof(float), 1);
        out.put(&g.sigma_out, sizeof(float), 1);
        out.put(geocon[k], sizeof(int32_t), static_cast<size_t>(ngeo));
        out.put(deflat[k], sizeof(float), static_cast<size_t>(ngeo));
    }
    if (mode != kModelMagnetic) {
        out.put(elname, 1, kNameLength);
        out.putInt(nel);
        // The records are written as raw memory, record 0 included, so the layout of elec_rec is
        // part of the file format.
        out.put(el, sizeof(elec_rec), static_cast<size_t>(nel) + 1);
        out.putInt(elec_vertex);
        out.putInt(surfelec);
    }
    if (mode != kModelElectric) {
        out.put(gradname, 1, kNameLength);
        out.put(obsname, 1, kNameLength);
        out.putInt(nobs);
        out.putInt(ngrad);
        for (int i = 0; i < nobs; ++i) {
            out.put(obs[i].pnt, sizeof(float), 3 * static_cast<size_t>(ngrad));
            out.put(obs[i].dir, sizeof(float), 3 * static_cast<size_t>(ngrad));
        }
    }
    const int rows = readingMode(mode);
    for (int r = 1; r <= rows; ++r) out.put(&bi[r][1], sizeof(float), static_cast<size_t>(totpnt));
    out.putInt(iso_sur);
    out.putInt(inner_only);
    if (iso_sur != -1)
        for (int r = 1; r <= iso_totpnt; ++r) out.put(&iso_b[r][1], sizeof(float), static_cast<size_t>(iso_totpnt));
    // A failed write is finished with 0 and a complete one with 1. The second result is tested as
    // well, since buffered data may fail to reach the disk only at the end.
    if (!out.ok || std::ferror(file.f)) {
        finish_replacement(&file, name, 0);
        std::printf("\nerror writing to %s%s\n\n\a\a", name, replacement_reason(file));
        return 0;
    }
    if (!finish_replacement(&file, name, 1)) {
        std::printf("\nerror closing %s%s\n\n\a\a", name, replacement_reason(file));
        return 0;
    }
    return 1;
}

int load_ama(const char* name, int mode)
{
    std::FILE* f = std::fopen(name, "rb");
    if (!f) {
        std::printf("\nerror opening %s\n\n\a\a", name);
        return 0;
    }
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    std::rewind(f);
    // An unknown size becomes 0, which makes checkCount refuse any positive count as truncated.
    Reader in{f, name, size < 0 ? 0 : size};
    const bool ok = readModel(in, mode);
    // The file is closed whether or not the model was accepted. A close error is reported only
    // after a good read, as a failed read has already printed its message.
    if (std::fclose(f) != 0 && ok) {
        std::printf("\nerror closing %s\n\n\a\a", name);
        return 0;
    }
    return ok ? 1 : 0;
}

}  // namespace tesdak
