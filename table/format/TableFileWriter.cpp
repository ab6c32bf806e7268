/*
 * Delegates the save to SaveFile and rethrows its SystemError as a TableFileError with the same
 * message and error number.
 */
#include "table/format/TableFileWriter.h"

#include "fileio/SaveFile.h"
#include "table/format/TableFormat.h"

namespace tablitsa {

FileIdentity SaveTableFile(const std::string& path, std::uint64_t size,
                           const ContentProducer& produce, const SaveOptions& options) {
    try {
        return SaveFile(path, size, produce, options);
    } catch (const TableFileError&) {
        // Must precede the SystemError handler, which would otherwise catch this derived type and
        // rebuild it.
        throw;
    } catch (const SystemError& e) {
        throw TableFileError(e.Message(), e.ErrorNumber());
    }
}

}  // namespace tablitsa
