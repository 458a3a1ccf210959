// The set of a long table's IDs against a plain std::set of the same texts: IDs in
// increasing order (kept as numbers), in any order, numbers written otherwise
// ("007", "+7", "7.0" are other texts than "7"), and text, over enough IDs to make
// the hash table grow several times.
#include "model/observation_id_set.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace choicefit {
namespace {

TEST(ObservationIdSet, AgreesWithASetOfTheTexts) {
  std::mt19937 random(7);
  std::vector<std::string> ids;
  for (int i = 1; i <= 3000; ++i) ids.push_back(std::to_string(i * 3));      // increasing
  for (int i = 0; i < 3000; ++i) ids.push_back(std::to_string(random() % 12000));  // any order, some again
  for (const char* text : {"007", "7", "+7", "7.0", "0", "00", "P1", "p1", "", "18446744073709551615", "9"}) {
    ids.push_back(text);
  }
  for (int i = 0; i < 2000; ++i) ids.push_back("person " + std::to_string(random() % 1500));
  ids.push_back(std::to_string(1000000));  // increasing again after all that
  ids.push_back(std::to_string(999999));

  ObservationIdSet set;
  std::set<std::string> reference;
  for (const std::string& id : ids) {
    EXPECT_EQ(set.Insert(id), reference.insert(id).second) << "'" << id << "'";
  }
  set.Clear();
  EXPECT_TRUE(set.Insert("3"));
  EXPECT_FALSE(set.Insert("3"));
}

}  // namespace
}  // namespace choicefit
