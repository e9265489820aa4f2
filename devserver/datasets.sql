-- Data sets for the CorvaneDb stand-in: dev_load_demo() and dev_generate().
-- Both replace everything in the database and are deterministic: the same
-- call always produces the same rows, object ids included.

\set ON_ERROR_STOP on
SET client_min_messages = warning;

-- Non-negative pseudo-random number derived from (i, salt).
CREATE FUNCTION dev_hash(i bigint, salt integer) RETURNS integer
    LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT hashint8(i * 31 + salt) & 2147483647 $$;

-- Letters only, accents dropped: the stem of an alias.
CREATE FUNCTION dev_alias_stem(name text) RETURNS text
    LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT lower(regexp_replace(translate(name, 'ÄÖÜäöüÉéèêëáàâíìîóòôõúùûñçøØåÅšžłŁ',
                                                'AOUaouEeeeeaaaiiiooooouuuncoOaAszlL'),
                                '[^A-Za-z]', '', 'g'))
$$;

CREATE FUNCTION dev_first_names() RETURNS text[] LANGUAGE sql IMMUTABLE AS $$ SELECT ARRAY[
    'James','Mary','John','Patricia','Robert','Jennifer','Michael','Linda','William','Elizabeth',
    'David','Barbara','Richard','Susan','Joseph','Jessica','Thomas','Sarah','Charles','Karen',
    'Christopher','Nancy','Daniel','Lisa','Matthew','Margaret','Anthony','Betty','Mark','Sandra',
    'Donald','Ashley','Steven','Dorothy','Paul','Kimberly','Andrew','Emily','Joshua','Donna',
    'Kenneth','Michelle','Kevin','Carol','Brian','Amanda','George','Melissa','Edward','Deborah',
    'Ronald','Stephanie','Timothy','Rebecca','Jason','Laura','Jeffrey','Sharon','Ryan','Cynthia',
    'Jacob','Kathleen','Gary','Amy','Nicholas','Shirley','Eric','Angela','Jonathan','Helen',
    'Stephen','Anna','Larry','Brenda','Justin','Pamela','Scott','Nicole','Brandon','Emma',
    'Benjamin','Samantha','Samuel','Katherine','Raymond','Christine','Gregory','Debra','Frank','Rachel',
    'Mary Ann','Jean-Luc','Zoë','José','Siobhán','Ngozi','Wei','Priya','Yuki','Olumide',
    'Aleksandra','Søren','Björn','Fatima','Mohammed','Aoife','Seán','Ines','Lars','Ingrid'
]::text[] $$;

CREATE FUNCTION dev_last_names() RETURNS text[] LANGUAGE sql IMMUTABLE AS $$ SELECT ARRAY[
    'Smith','Johnson','Williams','Brown','Jones','Garcia','Miller','Davis','Rodriguez','Martinez',
    'Hernandez','Lopez','Gonzalez','Wilson','Anderson','Thomas','Taylor','Moore','Jackson','Martin',
    'Lee','Perez','Thompson','White','Harris','Sanchez','Clark','Ramirez','Lewis','Robinson',
    'Walker','Young','Allen','King','Wright','Scott','Torres','Nguyen','Hill','Flores',
    'Green','Adams','Nelson','Baker','Hall','Rivera','Campbell','Mitchell','Carter','Roberts',
    'Smithson','Smythe','O''Brien','O''Connor','O''Neill','D''Angelo','D''Souza','Van der Berg','van Dijk','de la Cruz',
    'Da Silva','St. John','MacDonald','McAllister','Müller','Schröder','Øvergaard','Kowalski','Nowak','Novak',
    'Petrov','Ivanova','Kim','Park','Chen','Wang','Li','Zhang','Patel','Shah',
    'Singh','Kumar','Okafor','Mensah','Haddad','Khan','Ali','Hassan','Cohen','Levi',
    'Rossi','Bianchi','Ferrari','Dubois','Lefèvre','Moreau','Fischer','Weber','Meyer','Wagner',
    'Becker','Smith-Jones','Lloyd-Webber','Underwood','Sutherland','Murphy','Kelly','Byrne','Walsh','Ryan'
]::text[] $$;

-- Replaces all data with generated rows.
--   subscribers       number of generated subscribers
--   lists             number of lists, the big list included
--   big_list_members  members of the list 'Bench_Big_List' (0: no such list)
--   max_members       every other list gets 0..max_members members
--   demo              adds hand-written rows (administrator, '100% Support',
--                     system call handlers, an undeletable list, ...)
-- Subscribers: every 53rd has no DirectoryID, every 97th (offset 41) has no
-- call handler row, every 97th alias is first_last.  Lists: every 23rd has no
-- DirectoryID.  Members are always subscribers with a DirectoryID.
CREATE FUNCTION dev_fill(subscribers integer, lists integer, big_list_members integer,
                         max_members integer, demo boolean) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
    fn text[] := dev_first_names();
    ln text[] := dev_last_names();
    fs text[];
    ls text[];
    depts text[] := ARRAY['Sales Team','Support','Engineering','Finance','Human Resources','Marketing',
        'Operations','Logistics','Facilities','Legal','Procurement','IT Helpdesk','Customer Care','Billing',
        'Quality Assurance','Security','Research','Training','Nursing','Pharmacy','Dispatch','Warehouse',
        'Front Office','Management','Night Shift','Day Shift','Weekend Crew','Field Service','Installations',
        'Purchasing'];
    quals text[] := ARRAY['', 'North','South','East','West','Central','HQ','Berlin','Dublin','Leeds','Oslo',
        'Tier 2','Managers'];
    extra_subscribers constant integer := CASE WHEN demo THEN 5 ELSE 0 END;
    n_ext integer := subscribers + extra_subscribers;
    width integer := 4;
    ext_base bigint;
    ext_span bigint;
    n_combos integer;
    n_plain integer := greatest(lists - CASE WHEN big_list_members > 0 THEN 1 ELSE 0 END, 0);
    stride integer;
    index_defs text[];
    def text;
BEGIN
    SET LOCAL lock_timeout = '5s';
    SET LOCAL client_min_messages = warning;
    SET LOCAL maintenance_work_mem = '256MB';
    -- The rows are consistent by construction; skip the foreign key triggers.
    SET LOCAL session_replication_role = replica;
    TRUNCATE list_member, distribution_list, subscriber, call_handler, directory_sync_ticket, dev_calls
        RESTART IDENTITY;
    UPDATE dev_control SET sync_mode = DEFAULT, sync_result = DEFAULT,
                           fail_procedure = DEFAULT, fail_message = DEFAULT;

    -- Building the secondary indexes afterwards is many times faster than
    -- maintaining them (the trigram ones above all) row by row.
    SELECT array_agg(pg_get_indexdef(x.indexrelid)), string_agg(x.indexrelid::regclass::text, ', ')
      INTO index_defs, def
      FROM pg_index x
     WHERE x.indrelid IN ('call_handler'::regclass, 'subscriber'::regclass,
                          'distribution_list'::regclass, 'list_member'::regclass)
       AND NOT x.indisprimary;
    IF def IS NOT NULL THEN
        EXECUTE 'DROP INDEX ' || def;
    END IF;

    -- Extensions: a permutation of all numbers of `width` digits, 4 digits as
    -- long as they suffice.  3847 is prime to 9 * 10^k, so they are unique.
    WHILE 9 * 10::bigint ^ (width - 1) < n_ext LOOP
        width := width + 1;
    END LOOP;
    ext_base := 10::bigint ^ (width - 1);
    ext_span := 9 * ext_base;

    -- Stems are computed once per name, not once per row.
    SELECT array_agg(dev_alias_stem(x) ORDER BY o) INTO fs FROM unnest(fn) WITH ORDINALITY AS u(x, o);
    SELECT array_agg(dev_alias_stem(x) ORDER BY o) INTO ls FROM unnest(ln) WITH ORDINALITY AS u(x, o);
    DROP TABLE IF EXISTS pg_temp.dev_gen_sub;
    CREATE TEMP TABLE dev_gen_sub ON COMMIT DROP AS
    SELECT i, fn[fi] AS f, ln[li] AS l, fn[fi] || ' ' || ln[li] AS display,
           CASE WHEN i % 97 = 0 THEN fs[fi] || '_' || ls[li] ELSE left(fs[fi], 1) || ls[li] END AS stem,
           CASE WHEN t < 12 THEN 1 WHEN t < 18 THEN 3 WHEN t = 18 THEN 2 WHEN i % 2 = 0 THEN 4 ELSE 5 END AS type
      FROM (SELECT i, 1 + dev_hash(i, 1) % cardinality(fn) AS fi,
                      1 + dev_hash(i, 2) % cardinality(ln) AS li,
                      dev_hash(i, 3) % 20 AS t
              FROM generate_series(1, subscribers) i) g;

    INSERT INTO call_handler (call_handler_object_id, dtmf_access_id)
    SELECT md5('pellandor-ch-' || i)::uuid, (ext_base + (i * 3847::bigint) % ext_span)::text
      FROM generate_series(1, subscribers) i
     WHERE i % 97 <> 41;

    INSERT INTO subscriber (subscriber_object_id, alias, display_name, first_name, last_name,
                            directory_id, call_handler_object_id, subscriber_type)
    SELECT md5('pellandor-sub-' || i)::uuid,
           stem || CASE WHEN rn > 1 THEN rn::text ELSE '' END,
           display, f, l,
           CASE WHEN i % 53 <> 0 THEN md5('pellandor-dir-' || i)::uuid::text END,
           md5('pellandor-ch-' || i)::uuid,
           type
      FROM (SELECT *, row_number() OVER (PARTITION BY stem ORDER BY i) AS rn FROM dev_gen_sub) s;
    DROP TABLE dev_gen_sub;

    IF demo THEN
        INSERT INTO call_handler (call_handler_object_id, dtmf_access_id)
        SELECT md5('pellandor-ch-' || (subscribers + k))::uuid,
               (ext_base + ((subscribers + k) * 3847::bigint) % ext_span)::text
          FROM generate_series(1, extra_subscribers) k;
        INSERT INTO subscriber (subscriber_object_id, alias, display_name, first_name, last_name,
                                directory_id, call_handler_object_id, subscriber_type)
        SELECT md5('pellandor-sub-' || (subscribers + k))::uuid, a, d, f, l,
               md5('pellandor-dir-' || (subscribers + k))::uuid::text,
               md5('pellandor-ch-' || (subscribers + k))::uuid, t
          FROM (VALUES (1, 'admin', 'System Administrator', 'System', 'Administrator', 1),
                       (2, 'support100', '100% Support', 'Support', 'Desk', 1),
                       (3, 'svc_fax', 'Fax_Gateway', 'Fax', 'Gateway', 2),
                       (4, 'svc_ivr', 'IVR_Router', 'Ivr', 'Router', 5),
                       (5, 'frontdesk', 'Front Desk', 'Front', 'Desk', 3))
               AS v(k, a, d, f, l, t);
        -- Call handlers of the system itself, which belong to no subscriber.
        INSERT INTO call_handler (call_handler_object_id, dtmf_access_id)
        VALUES (md5('pellandor-ch-system-1')::uuid, '0'),
               (md5('pellandor-ch-system-2')::uuid, '411'),
               (md5('pellandor-ch-system-3')::uuid, NULL);
    END IF;

    -- Lists: department x site names, in an order that mixes departments;
    -- names repeat with a number once all combinations are used.
    n_combos := cardinality(depts) * cardinality(quals);
    INSERT INTO distribution_list (system_dlist_object_id, alias, display_name, directory_id)
    SELECT md5('pellandor-list-' || j)::uuid,
           regexp_replace(replace(name, ' ', '_'), '[^A-Za-z0-9_]', '', 'g'),
           name,
           CASE WHEN j % 23 <> 0 THEN md5('pellandor-listdir-' || j)::uuid::text END
      FROM (SELECT j, btrim(depts[1 + c / cardinality(quals)] || ' ' || quals[1 + c % cardinality(quals)])
                      || CASE WHEN j > n_combos THEN ' ' || ((j - 1) / n_combos + 1) ELSE '' END AS name
              FROM (SELECT j, ((j - 1) * 7) % n_combos AS c FROM generate_series(1, n_plain) j) p) q;

    IF demo THEN
        INSERT INTO distribution_list (system_dlist_object_id, alias, display_name, directory_id, undeletable)
        VALUES (md5('pellandor-list-all')::uuid, 'All_Subscribers', 'All Subscribers',
                md5('pellandor-listdir-all')::uuid::text, true),
               (md5('pellandor-list-director')::uuid, 'Directors_Office', 'Director''s Office',
                md5('pellandor-listdir-director')::uuid::text, false),
               (md5('pellandor-list-club')::uuid, '100_Club', '100% Club',
                md5('pellandor-listdir-club')::uuid::text, false);
    END IF;

    -- Members of list j: subscribers 1 + (j * 7919 + k * stride) mod n for
    -- k < count; stride is prime to n, so they are distinct.
    stride := (SELECT p FROM unnest(ARRAY[7, 11, 13, 17, 19, 23, 29, 31]) p
                WHERE subscribers % p <> 0 LIMIT 1);
    IF subscribers > 0 THEN
        INSERT INTO list_member (list_id, subscriber_object_id)
        SELECT l.id, md5('pellandor-sub-' || (1 + (l.id * 7919 + k * stride) % subscribers))::uuid
          FROM distribution_list l
               CROSS JOIN LATERAL generate_series(0, least(dev_hash(l.id, 5) % (max_members + 1), subscribers) - 1) k
         WHERE (1 + (l.id * 7919 + k * stride) % subscribers) % 53 <> 0;
    END IF;

    IF big_list_members > 0 THEN
        INSERT INTO distribution_list (system_dlist_object_id, alias, display_name, directory_id)
        VALUES (md5('pellandor-list-big')::uuid, 'Bench_Big_List', 'Bench Big List',
                md5('pellandor-listdir-big')::uuid::text);
        INSERT INTO list_member (list_id, subscriber_object_id)
        SELECT currval(pg_get_serial_sequence('distribution_list', 'id')), subscriber_object_id
          FROM subscriber WHERE directory_id IS NOT NULL
         ORDER BY subscriber_object_id LIMIT big_list_members;
    END IF;

    FOREACH def IN ARRAY coalesce(index_defs, '{}') LOOP
        EXECUTE def;
    END LOOP;
    -- A small sample keeps ANALYZE quick (citext comparisons are slow) and
    -- is plenty for these simple plans.
    SET LOCAL default_statistics_target = 20;
    ANALYZE call_handler;
    ANALYZE subscriber;
    ANALYZE distribution_list;
    ANALYZE list_member;
END $$;

-- The benchmark data set; see dev_fill.  Others lists get 0..5 members.
CREATE FUNCTION dev_generate(subscribers integer, lists integer, big_list_members integer) RETURNS void
    LANGUAGE sql AS $$ SELECT dev_fill(subscribers, lists, big_list_members, 5, false) $$;

-- The demo data set: ~3,000 subscribers, ~300 lists of 0..60 members.
CREATE FUNCTION dev_load_demo() RETURNS void
    LANGUAGE sql AS $$ SELECT dev_fill(3000, 300, 0, 60, true) $$;
