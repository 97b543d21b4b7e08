/*
 * Pairs a vector, which holds the elements and sets the iteration order, with a hash index from
 * each key to its position in that vector. Lookups go through the index, so every change has to
 * leave both in step. Adding appends at the end, while removing shifts the later elements and
 * renumbers the whole index, which takes linear time.
 */
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

// A map that iterates in the order its keys were first added. Setting a key
// that is already there keeps its place. Keys need std::hash and ==.
template <typename Key, typename Value, typename Hash = std::hash<Key>>
class InsertionOrderedMap {
 public:
  using Entry = std::pair<Key, Value>;

  [[nodiscard]] bool empty() const { return entries_.empty(); }
  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  // Iterators are const, so a caller cannot change a key behind the index.
  [[nodiscard]] auto begin() const { return entries_.begin(); }
  [[nodiscard]] auto end() const { return entries_.end(); }
  [[nodiscard]] const std::vector<Entry>& entries() const { return entries_; }

  [[nodiscard]] bool contains(const Key& key) const { return index_.contains(key); }

  // Null when the key is absent. The pointer leads into the vector, so adding a new key, removing
  // one or clearing can leave it dangling.
  [[nodiscard]] const Value* find(const Key& key) const {
    const auto found = index_.find(key);
    return found == index_.end() ? nullptr : &entries_[found->second].second;
  }

  void set(const Key& key, Value value) {
    if (const auto found = index_.find(key); found != index_.end()) {
      entries_[found->second].second = std::move(value);
      return;
    }
    // The size before the append is the new entry's position: with three entries the key is
    // indexed at 3. Appending first would make it 4.
    index_.emplace(key, entries_.size());
    entries_.emplace_back(key, std::move(value));
  }

  bool remove(const Key& key) {
    const auto found = index_.find(key);
    if (found == index_.end()) {
      return false;
    }
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(found->second));
    // Entries behind the gap have moved down by one: removing B from A, B, C puts C at 1 while the
    // index still says 2.
    rebuildIndex();
    return true;
  }

  void clear() {
    entries_.clear();
    index_.clear();
  }

  // Order counts here, unlike in the set below: the same pairs added in another order compare
  // unequal.
  friend bool operator==(const InsertionOrderedMap& a, const InsertionOrderedMap& b) {
    return a.entries_ == b.entries_;
  }

 private:
  void rebuildIndex() {
    index_.clear();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      index_.emplace(entries_[i].first, i);
    }
  }

  std::vector<Entry> entries_;
  std::unordered_map<Key, std::size_t, Hash> index_;
};

// A set that iterates in insertion order; adding a member that is already
// there changes nothing.
template <typename Key, typename Hash = std::hash<Key>>
class InsertionOrderedSet {
 public:
  InsertionOrderedSet() = default;
  template <typename Range>
  static InsertionOrderedSet from(const Range& range) {
    InsertionOrderedSet set;
    // Repeats keep their first place: 3, 1, 3 gives 3, 1.
    for (const auto& key : range) {
      set.add(key);
    }
    return set;
  }

  [[nodiscard]] bool empty() const { return keys_.empty(); }
  [[nodiscard]] std::size_t size() const { return keys_.size(); }
  [[nodiscard]] auto begin() const { return keys_.begin(); }
  [[nodiscard]] auto end() const { return keys_.end(); }
  [[nodiscard]] const std::vector<Key>& values() const { return keys_; }
  [[nodiscard]] bool contains(const Key& key) const { return index_.contains(key); }

  // Whether the key was added (false when it was already there).
  bool add(const Key& key) {
    if (index_.contains(key)) {
      return false;
    }
    index_.emplace(key, keys_.size());
    keys_.push_back(key);
    return true;
  }

  bool remove(const Key& key) {
    const auto found = index_.find(key);
    if (found == index_.end()) {
      return false;
    }
    keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(found->second));
    // Later keys have shifted down, so their stored positions are renumbered.
    index_.clear();
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      index_.emplace(keys_[i], i);
    }
    return true;
  }

  void clear() {
    keys_.clear();
    index_.clear();
  }

  // Equal when both hold the same members, whatever their order.
  friend bool operator==(const InsertionOrderedSet& a, const InsertionOrderedSet& b) {
    if (a.size() != b.size()) {
      return false;
    }
    // Neither side holds repeats, so with equal sizes checking one direction is enough.
    for (const Key& key : b.keys_) {
      if (!a.contains(key)) {
        return false;
      }
    }
    return true;
  }

 private:
  std::vector<Key> keys_;
  std::unordered_map<Key, std::size_t, Hash> index_;
};
