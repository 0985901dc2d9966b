/*
 * Builds a DongleWork on the given facades and asks it about the password; the legacy flag wins
 * when both flags are set.
 */
#include "LoginQuestion.h"

#include "DongleWork.h"

bool LoginAsksPassword(TLockManagerHID& hid, TLockManager& legacy, RandomSource& random, bool legacyModel,
                       bool plusModel) {
    DongleWork work(hid, legacy, random);
    return work.AsksPassword(legacyModel ? DongleModel::Legacy
                             : plusModel ? DongleModel::Plus
                                         : DongleModel::Hid);
}
