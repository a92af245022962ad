#pragma once
// An instrument line in which a letter stands where a digit should be ("1A.75"
// for 10.75). The line filters drop letters, so such a line would read as
// another number ("1.75"): it is garbled, and its reading takes the way of a
// reply that does not convert. Letters before or after the number (units,
// status letters) are dropped as ever and leave the line good.

namespace app {

class LetterInNumberWatch {
  public:
    // One received character, and whether the line's filter dropped it.
    void Feed(char c, bool dropped);
    // A dropped letter stood between digits of a number since the last Reset:
    // a digit before it and one after it, with at most a decimal mark between
    // each and the letters.
    bool Garbled() const { return garbled_; }
    void Reset();

  private:
    // What the characters just before the current one were.
    enum class Before { Other, Digit, DigitMark, Letters, LettersMark };
    Before before_ = Before::Other;
    bool garbled_ = false;
};

}  // namespace app
