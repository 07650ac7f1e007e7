#pragma once
// The owned-item collection every list of the CFE model is built on: items
// live as long as their collection, keep their address while it grows, and
// are reached by 0-based position.

#include "common/EListError.h"

#include <QString>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

template <class Item>
class TColeccion {
 public:
  TColeccion() = default;
  TColeccion(const TColeccion&) = delete;
  TColeccion& operator=(const TColeccion&) = delete;
  TColeccion(TColeccion&&) noexcept = default;
  TColeccion& operator=(TColeccion&&) noexcept = default;

  // Appends a new item and returns it; it stays valid until the collection is cleared.
  template <class... Args>
  Item& add(Args&&... args) {
    fItems.push_back(std::make_unique<Item>(std::forward<Args>(args)...));
    return *fItems.back();
  }

  Item& get_item(int index) { return *fItems.at(checked(index)); }
  const Item& get_item(int index) const { return *fItems.at(checked(index)); }

  int Count() const { return static_cast<int>(fItems.size()); }
  bool isEmpty() const { return fItems.empty(); }
  void Clear() { fItems.clear(); }

  // Range-for over the items themselves.
  template <class Ptr>
  class Iter {
   public:
    explicit Iter(Ptr p) : fP(p) {}
    auto& operator*() const { return **fP; }
    Iter& operator++() {
      ++fP;
      return *this;
    }
    bool operator!=(const Iter& other) const { return fP != other.fP; }

   private:
    Ptr fP;
  };
  auto begin() { return Iter<typename Items::iterator>(fItems.begin()); }
  auto end() { return Iter<typename Items::iterator>(fItems.end()); }
  auto begin() const { return Iter<typename Items::const_iterator>(fItems.cbegin()); }
  auto end() const { return Iter<typename Items::const_iterator>(fItems.cend()); }

 private:
  using Items = std::vector<std::unique_ptr<Item>>;

  std::size_t checked(int index) const {
    if (index < 0 || index >= Count()) throw EListError(index);
    return static_cast<std::size_t>(index);
  }

  Items fItems;
};
