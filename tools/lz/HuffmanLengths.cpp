/*
 * Turns symbol frequencies into code lengths under a limit, and lengths into canonical codes.
 * Lengths come from an ordinary Huffman tree; when it is too deep, the frequencies are flattened
 * and the tree is built again.
 */
#include "tools/lz/HuffmanLengths.hpp"

#include <algorithm>
#include <vector>

namespace voksfx::lz {

namespace {

// Unlimited Huffman lengths by the two-queue method over sorted leaves.
void HuffmanDepths(const std::vector<std::pair<uint64_t, int>>& leaves, std::vector<int>& depth) {
  size_t n = leaves.size();
  std::vector<uint64_t> weight(2 * n);
  std::vector<int> parent(2 * n, -1);
  for (size_t i = 0; i < n; i++) weight[i] = leaves[i].first;
  size_t leaf = 0, inner = n, next = n;
  auto take = [&]() {
    // Merged weights arise in ascending order, so the smaller of the two queue fronts is the
    // overall minimum. Weights 1, 1, 2, 4 get depths 3, 3, 2, 1.
    if (leaf < n && (inner >= next || weight[leaf] <= weight[inner])) return leaf++;
    return inner++;
  };
  for (size_t k = 0; k + 1 < n; k++) {
    size_t a = take(), b = take();
    weight[next] = weight[a] + weight[b];
    parent[a] = parent[b] = static_cast<int>(next);
    next++;
  }
  depth.assign(n, 0);
  std::vector<int> nodeDepth(next, 0);
  // A parent has a higher index than its children, so going down from the root finds each parent's
  // depth already set.
  for (size_t i = next - 1; i-- > 0;) nodeDepth[i] = nodeDepth[parent[i]] + 1;
  for (size_t i = 0; i < n; i++) depth[i] = nodeDepth[i];
}

}  // namespace

void BuildCodeLengths(const uint32_t* freq, int count, int maxLength, uint8_t* lengths) {
  std::fill(lengths, lengths + count, 0);
  std::vector<std::pair<uint64_t, int>> leaves;
  for (int i = 0; i < count; i++)
    if (freq[i]) leaves.push_back({freq[i], i});
  if (leaves.empty()) return;
  if (leaves.size() == 1) {
    lengths[leaves[0].second] = 1;
    return;
  }
  std::vector<int> depth;
  for (int shift = 0;; shift++) {
    std::vector<std::pair<uint64_t, int>> scaled = leaves;
    // Flattening the frequencies until the longest code fits the limit.
    for (auto& l : scaled) l.first = (l.first >> shift) | 1;
    std::stable_sort(scaled.begin(), scaled.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    HuffmanDepths(scaled, depth);
    if (*std::max_element(depth.begin(), depth.end()) <= maxLength) {
      for (size_t i = 0; i < scaled.size(); i++)
        lengths[scaled[i].second] = static_cast<uint8_t>(depth[i]);
      return;
    }
  }
}

void BuildCanonicalCodes(const uint8_t* lengths, int count, uint16_t* codes) {
  uint32_t lengthCount[17] = {};
  for (int i = 0; i < count; i++) lengthCount[lengths[i]]++;
  // Unused symbols must not move the first code. Lengths 2, 1, 3, 3 give codes 2, 0, 6, 7.
  lengthCount[0] = 0;
  uint32_t next[17] = {};
  uint32_t code = 0;
  for (int len = 1; len <= 16; len++) {
    code = (code + lengthCount[len - 1]) << 1;
    next[len] = code;
  }
  for (int i = 0; i < count; i++)
    codes[i] = lengths[i] ? static_cast<uint16_t>(next[lengths[i]]++) : 0;
}

}  // namespace voksfx::lz
