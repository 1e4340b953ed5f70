// A header of the higher layer of the fixture.
#pragma once
