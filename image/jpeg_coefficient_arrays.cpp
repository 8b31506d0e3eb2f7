/*
 * Swaps five methods of a libjpeg decoder's memory manager for wrappers that find their
 * CoefficientArrays through client_data. A request only records dimensions and returns the entry's
 * address as an opaque handle; realising allocates the blocks and builds row pointers; an access
 * checks the range and returns pointers into that row table. Blocks go back when the image pool is
 * freed or the manager destroyed. Each wrapper passes what it does not handle to the saved library
 * methods.
 */
#include "image/jpeg_coefficient_arrays.h"

#include <cstdint>

#include <jerror.h>

#include "image/zeroed_storage.h"

namespace sw {

namespace {

CoefficientArrays& owner(j_common_ptr info) { return *static_cast<CoefficientArrays*>(info->client_data); }

// Compares addresses only, so a handle made by the library is never dereferenced as an Array; null
// sends the access to the library.
CoefficientArrays::Array* ours(CoefficientArrays& arrays, jvirt_barray_ptr handle) {
  for (int i = 0; i < arrays.count; ++i)
    if (reinterpret_cast<jvirt_barray_ptr>(&arrays.arrays[i]) == handle) return &arrays.arrays[i];
  return nullptr;
}

void releaseArrays(CoefficientArrays& arrays) {
  for (int i = 0; i < arrays.count; ++i) {
    CoefficientArrays::Array& array = arrays.arrays[i];
    releaseZeroed(array.blocks, array.bytes);
    array = CoefficientArrays::Array{};
  }
  arrays.count = 0;
}

jvirt_barray_ptr requestBlocks(j_common_ptr info, int pool, boolean preZero, JDIMENSION blocksPerRow,
                               JDIMENSION rowCount, JDIMENSION maxAccess) {
  CoefficientArrays& arrays = owner(info);
  // Arrays live as long as one picture, as the library demands of its own.
  if (pool != JPOOL_IMAGE) ERREXIT1(info, JERR_BAD_POOL_ID, pool);
  // With every entry taken, the library makes the array, and ours() later fails to match its
  // handle.
  if (arrays.count == static_cast<int>(arrays.arrays.size()))
    return arrays.library.request_virt_barray(info, pool, preZero, blocksPerRow, rowCount, maxAccess);
  CoefficientArrays::Array& array = arrays.arrays[arrays.count++];
  array = CoefficientArrays::Array{};
  array.blocksPerRow = blocksPerRow;
  array.rowCount = rowCount;
  array.maxAccess = maxAccess;
  array.preZero = preZero != FALSE;
  return reinterpret_cast<jvirt_barray_ptr>(&array);
}

void realizeArrays(j_common_ptr info) {
  CoefficientArrays& arrays = owner(info);
  arrays.library.realize_virt_arrays(info);
  for (int i = 0; i < arrays.count; ++i) {
    CoefficientArrays::Array& array = arrays.arrays[i];
    // Arrays realised by an earlier call keep their blocks and contents.
    if (array.blocks) continue;
    // With 128-byte blocks, 500 per row and 375 rows give 64000 bytes a row and 24000000 in all.
    // Dividing back exposes a wrapped product.
    const uint64_t rowBytes = static_cast<uint64_t>(array.blocksPerRow) * sizeof(JBLOCK);
    const uint64_t bytes = rowBytes * array.rowCount;
    if (array.blocksPerRow != 0 && bytes / rowBytes != array.rowCount) ERREXIT1(info, JERR_OUT_OF_MEMORY, 10);
    if (bytes > SIZE_MAX / 2) ERREXIT1(info, JERR_OUT_OF_MEMORY, 10);
    // Zeroed memory: an array the library would clear before its first
    // use is clear already, and rows are never cleared again once written.
    array.blocks = allocateZeroed(static_cast<size_t>(bytes));
    if (!array.blocks) ERREXIT1(info, JERR_OUT_OF_MEMORY, 10);
    // Recorded before alloc_small, which may leave through the error handler, so that a later
    // release still passes the right size.
    array.bytes = static_cast<size_t>(bytes);
    // The row pointers go with the library's image pool.
    array.rows = static_cast<JBLOCKROW*>(
        arrays.library.alloc_small(info, JPOOL_IMAGE, sizeof(JBLOCKROW) * (array.rowCount > 0 ? array.rowCount : 1)));
    auto* first = static_cast<unsigned char*>(array.blocks);
    for (JDIMENSION r = 0; r < array.rowCount; ++r)
      array.rows[r] = reinterpret_cast<JBLOCKROW>(first + static_cast<size_t>(r) * rowBytes);
  }
}

// The library's access rules: within the array and its stated access
// height, realised, no writer skipping rows, and no reading of rows never
// written unless the array starts out zero.
JBLOCKARRAY accessBlocks(j_common_ptr info, jvirt_barray_ptr handle, JDIMENSION startRow, JDIMENSION rowCount,
                         boolean writable) {
  CoefficientArrays& arrays = owner(info);
  CoefficientArrays::Array* array = ours(arrays, handle);
  if (!array) return arrays.library.access_virt_barray(info, handle, startRow, rowCount, writable);
  const uint64_t endRow = static_cast<uint64_t>(startRow) + rowCount;
  if (endRow > array->rowCount || rowCount > array->maxAccess || !array->blocks)
    ERREXIT(info, JERR_BAD_VIRTUAL_ACCESS);
  // Written rows form one run from row 0. After writing rows 0 and 1 the mark is 2: a write may
  // start at row 2 but not at 4, and reading rows 1 and 2 fails unless preZero is set.
  if (array->firstUndefinedRow < endRow) {
    if (array->firstUndefinedRow < startRow && writable) ERREXIT(info, JERR_BAD_VIRTUAL_ACCESS);
    if (writable) array->firstUndefinedRow = static_cast<JDIMENSION>(endRow);
    if (!array->preZero && !writable) ERREXIT(info, JERR_BAD_VIRTUAL_ACCESS);
  }
  return array->rows + startRow;
}

void freePool(j_common_ptr info, int pool) {
  CoefficientArrays& arrays = owner(info);
  // The row pointers die with this pool, so the entries are reset too and the next picture starts
  // from count 0.
  if (pool == JPOOL_IMAGE) releaseArrays(arrays);
  arrays.library.free_pool(info, pool);
}

void selfDestruct(j_common_ptr info) {
  CoefficientArrays& arrays = owner(info);
  // Covers destruction without a preceding freePool call for the image pool.
  releaseArrays(arrays);
  arrays.library.self_destruct(info);
}

}  // namespace

void holdCoefficientArraysInZeroedStorage(jpeg_decompress_struct& info, CoefficientArrays& arrays) {
  arrays = CoefficientArrays{};
  // Copied before the pointers are replaced; otherwise the wrappers would call themselves.
  arrays.library = *info.mem;
  info.client_data = &arrays;
  info.mem->request_virt_barray = requestBlocks;
  info.mem->realize_virt_arrays = realizeArrays;
  info.mem->access_virt_barray = accessBlocks;
  info.mem->free_pool = freePool;
  info.mem->self_destruct = selfDestruct;
}

}  // namespace sw
