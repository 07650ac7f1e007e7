#pragma once
// The index error of every list of the program (collections of the CFE model,
// the list view's items, columns and sub-items): "List index out of bounds (n)".

#include <stdexcept>
#include <string>

class EListError : public std::out_of_range {
 public:
  explicit EListError(int index)
      : std::out_of_range("List index out of bounds (" + std::to_string(index) + ")"), fIndex(index) {}
  int Index() const { return fIndex; }

 private:
  int fIndex;
};
